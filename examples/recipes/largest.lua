-- The largest files below a folder, largest first (ten unless told). A file too large for
-- Size (2 GiB or more) is reported and skipped; links to folders are not followed.
--   zandrel largest.lua FOLDER [COUNT]
local root, count = arg[1], tonumber(arg[2] or "10")
if not root or root == "" or not count then error("usage: zandrel largest.lua FOLDER [COUNT]", 0) end

local files, skipped = {}, {}
local found = FileSystem:GetFolder(root):FindFiles("*", true)
for file in each(found) do
  local ok, size = pcall(function() return file.Size end)
  if ok then
    files[#files + 1] = {path = file.Path, size = size}
  elseif size.code == 0x80070216 then
    skipped[#skipped + 1] = file.Path
  else
    error(size, 0)
  end
end
table.sort(files, function(a, b)
  if a.size ~= b.size then return a.size > b.size end
  return a.path < b.path
end)
for i = 1, math.min(count, #files) do print(string.format("%12d  %s", files[i].size, files[i].path)) end
table.sort(skipped)
for _, path in ipairs(skipped) do print("skipped, 2 GiB or more: " .. path) end
if found.SkippedFolders > 0 then
  print(string.format("skipped, unreadable: %d folder(s)", found.SkippedFolders))
end
