-- The files below a folder that nobody changed for more than DAYS days, oldest first. A dry
-- run unless told --delete: it lists what would go and deletes nothing.
--   zandrel cleanup.lua FOLDER DAYS [--delete]
local root, days, flag = arg[1], tonumber(arg[2] or ""), arg[3]
if not root or root == "" or not days or days < 0 or (flag and flag ~= "--delete") or arg[4] then
  error("usage: zandrel cleanup.lua FOLDER DAYS [--delete]", 0)
end
local delete = flag == "--delete"
-- Times are seconds since 1970 UTC, as os.time() gives the present.
local cutoff = os.time() - days * 86400

local old = {}
local folders = {FileSystem:GetFolder(root)}
while #folders > 0 do
  local folder = table.remove(folders)
  for file in each(folder.Files) do
    local modified = file.DateLastModified
    if modified < cutoff then
      old[#old + 1] = {path = file.Path, modified = modified, length = file.Length}
    end
  end
  -- A folder reached through a link (Alias, 1024) lies outside the tree: never gone into.
  for sub in each(folder.SubFolders) do
    if sub.Attributes & 1024 == 0 then folders[#folders + 1] = sub end
  end
end
table.sort(old, function(a, b)
  if a.modified ~= b.modified then return a.modified < b.modified end
  return a.path < b.path
end)

-- Listed first, deleted after: nothing is deleted while a folder is being listed.
local bytes = 0
for _, file in ipairs(old) do
  print(os.date("!%F %T", file.modified) .. "  " .. file.path)
  bytes = bytes + file.length
end
if delete then
  for _, file in ipairs(old) do FileSystem:DeleteFileW(file.path) end
  print(string.format("%d files, %d bytes deleted", #old, bytes))
else
  print(string.format("%d files, %d bytes older than %g days; --delete deletes them", #old, bytes,
                      days))
end
