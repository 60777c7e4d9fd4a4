-- Reads the file given line by line with Lua's own io.lines; prints the line count and the
-- loop's CPU seconds.
local start = os.clock()
local lines_read = 0
for line in io.lines(arg[1]) do
  lines_read = lines_read + 1
end
print(lines_read, os.clock() - start)
