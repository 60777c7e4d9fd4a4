-- Renames the files of a folder whose names match a Lua pattern. Nothing is renamed when any
-- new name clashes: with a file or folder that is there, or with another new name.
--   zandrel rename.lua FOLDER PATTERN REPLACEMENT     e.g. rename.lua docs "%.txt$" ".md"
local root, pattern, replacement = arg[1], arg[2], arg[3]
if not root or root == "" or not pattern or not replacement then
  error("usage: zandrel rename.lua FOLDER PATTERN REPLACEMENT", 0)
end
local fs = FileSystem
local folder = fs:GetFolder(root)

local plan, clashes, taken = {}, {}, {}
for file in each(folder.Files) do
  local old = file.Name
  local new = old:gsub(pattern, replacement)
  if new ~= old then
    local target = folder.Path .. fs.FileSeparator .. new
    if new == "" or new:find(fs.FileSeparator, 1, true) then
      clashes[#clashes + 1] = string.format("%s -> %q: not a name", old, new)
    elseif fs:FileExists(target) or fs:FolderExists(target) then
      clashes[#clashes + 1] = string.format("%s -> %s: %s exists", old, new, new)
    elseif taken[new] then
      clashes[#clashes + 1] = string.format("%s -> %s: %s becomes %s too", old, new, taken[new], new)
    else
      taken[new] = old
      plan[#plan + 1] = {file = file, old = old, new = new}
    end
  end
end

if #clashes > 0 then
  table.sort(clashes)
  error("nothing renamed:\n  " .. table.concat(clashes, "\n  "), 0)
end
table.sort(plan, function(a, b) return a.old < b.old end)
for _, step in ipairs(plan) do
  step.file.Name = step.new
  print(step.old .. " -> " .. step.new)
end
print(string.format("%d renamed", #plan))
