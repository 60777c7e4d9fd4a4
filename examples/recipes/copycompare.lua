-- Copies a folder and compares every byte of the copy with the original.
--   zandrel copycompare.lua SOURCE DESTINATION        (DESTINATION must not exist yet)
local source, destination = arg[1], arg[2]
if not source or source == "" or not destination or destination == "" then
  error("usage: zandrel copycompare.lua SOURCE DESTINATION", 0)
end
local fs = FileSystem
fs:CopyFolder(source, destination)

local function names(collection)
  local found = {}
  for item in each(collection) do found[#found + 1] = item.Name end
  table.sort(found)
  return found
end

-- Read counts bytes, so the two files are compared in chunks of the same bytes.
local function sameBytes(a, b)
  local left = fs:GetFile(a):OpenAsTextStream("ForReading")
  local right = fs:GetFile(b):OpenAsTextStream("ForReading")
  local same, bytes = true, 0
  while same and not left.AtEndOfStream do
    local chunk = left:Read(65536)
    same = not right.AtEndOfStream and right:Read(#chunk) == chunk
    bytes = bytes + #chunk
  end
  same = same and right.AtEndOfStream
  left:Close()
  right:Close()
  return same, bytes
end

local differences, files, folders, total = {}, 0, 0, 0
local function compare(a, b)
  folders = folders + 1
  local original, copy = fs:GetFolder(a), fs:GetFolder(b)
  local want, got = names(original.Files), names(copy.Files)
  if table.concat(want, "\0") ~= table.concat(got, "\0") then
    differences[#differences + 1] = b .. ": other files than " .. a
  end
  for _, name in ipairs(want) do
    local from, to = a .. "/" .. name, b .. "/" .. name
    if fs:FileExists(to) then
      local same, bytes = sameBytes(from, to)
      files, total = files + 1, total + bytes
      if not same then differences[#differences + 1] = to .. ": differs from " .. from end
    end
  end
  local wantFolders, gotFolders = names(original.SubFolders), names(copy.SubFolders)
  if table.concat(wantFolders, "\0") ~= table.concat(gotFolders, "\0") then
    differences[#differences + 1] = b .. ": other folders than " .. a
  end
  for _, name in ipairs(wantFolders) do
    if fs:FolderExists(b .. "/" .. name) then compare(a .. "/" .. name, b .. "/" .. name) end
  end
end

compare(fs:GetFolder(source).Path, fs:GetFolder(destination).Path)
if #differences > 0 then error("the copy differs:\n  " .. table.concat(differences, "\n  "), 0) end
print(string.format("%d files in %d folders, %d bytes: the copy is the same", files, folders, total))
