-- Writes a log, appends to it line by line, and reads it back.
--   zandrel log.lua FOLDER          (writes FOLDER/run.log)
local folder = arg[1]
-- ConcatenatePaths makes "/run.log" of an empty folder: refuse it rather than write at the top.
if not folder or folder == "" then error("usage: zandrel log.lua FOLDER", 0) end
local fs = FileSystem
local path = fs:ConcatenatePaths(folder, "run.log")

-- "ForWriting" empties the file (CreateFileW's true says the same of an existing one).
local out = fs:CreateFileW(path, true):OpenAsTextStream("ForWriting")
out:Write("started\n")
out:Close()

-- "ForAppending" writes at the end; each stream closes before the next one opens.
for step = 1, 3 do
  local more = fs:GetFile(path):OpenAsTextStream("ForAppending")
  more:Write(string.format("step %d done\n", step))
  more:Close()
end

local log = fs:GetFile(path)
local stream = log:OpenAsTextStream("ForReading")
local lines = 0
while not stream.AtEndOfStream do
  -- A line written on Windows ends in CRLF: ReadLine keeps the CR.
  local line = stream:ReadLine():gsub("\r$", "")
  lines = lines + 1
  print(string.format("%d: %s", lines, line))
end
stream:Close()
print(string.format("%s: %d lines, %d bytes", log.Path, lines, log.Size))
