-- Reads the file given line by line with lines(stream); prints the line count and the loop's
-- CPU seconds.
local start = os.clock()
local stream = FileSystem:OpenTextFile(arg[1], "ForReading", false)
local lines_read = 0
for line in lines(stream) do
  lines_read = lines_read + 1
end
stream:Close()
print(lines_read, os.clock() - start)
