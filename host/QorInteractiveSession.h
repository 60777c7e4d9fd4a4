// zandrel -i: reads statements and expressions and runs each at once. On a terminal, with line
// editing, a history kept between sessions and Tab completion of global names and of the
// members after `obj.` and `obj:` (libedit); otherwise lines are read as they come. An
// expression's values are printed; an error is shown and the next line is read; a statement
// left open (a `do` without its `end`) reads on with the prompt ">> ". Ctrl-C drops the line
// being typed, or stops the running chunk with an error. End of input ends the session; input
// that ends inside a statement left open is an error.
#pragma once

struct lua_State;

// Runs the session on `L` (its globals installed); the exit code: 0 at the end of input, 1
// when it ends inside a statement.
int QorRunInteractiveSession(lua_State* L);
