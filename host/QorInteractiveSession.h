// zandrel -i: reads statements and expressions and runs each at once. On a terminal, with line
// editing, history and Tab completion of global names and of the members after `obj.` and
// `obj:` (libedit); otherwise lines are read as they come. An expression's values are printed;
// an error is shown and the next line is read; a statement left open (a `do` without its `end`)
// reads on with the prompt ">> ". End of input ends the session.
#pragma once

struct lua_State;

// Runs the session on `L` (its globals installed); the exit code, 0 at the end of input.
int QorRunInteractiveSession(lua_State* L);
