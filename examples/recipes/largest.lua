-- The largest files below a folder, largest first (ten unless told), whatever their size:
-- Length is a 64-bit integer. Links to folders are not followed.
--   zandrel largest.lua FOLDER [COUNT]
local root, count = arg[1], tonumber(arg[2] or "10")
if not root or root == "" or not count then error("usage: zandrel largest.lua FOLDER [COUNT]", 0) end

local files = {}
local found = FileSystem:GetFolder(root):FindFiles("*", true)
for file in each(found) do files[#files + 1] = {path = file.Path, length = file.Length} end
table.sort(files, function(a, b)
  if a.length ~= b.length then return a.length > b.length end
  return a.path < b.path
end)
for i = 1, math.min(count, #files) do
  print(string.format("%12d  %s", files[i].length, files[i].path))
end
if found.SkippedFolders > 0 then
  print(string.format("skipped, unreadable: %d folder(s)", found.SkippedFolders))
end
