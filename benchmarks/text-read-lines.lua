-- Reads the file given line by line through a text stream; prints the line count and the
-- loop's CPU seconds.
local start = os.clock()
local stream = FileSystem:GetFile(arg[1]):OpenAsTextStream("ForReading")
local lines = 0
while not stream.AtEndOfStream do
  local line = stream:ReadLine()
  lines = lines + 1
end
stream:Close()
print(lines, os.clock() - start)
