-- A folder's tree: every file with its size, every folder with the total below it.
--   zandrel tree.lua FOLDER
local root = arg[1]
if not root or root == "" then error("usage: zandrel tree.lua FOLDER", 0) end

-- Items in name order, in one pass of the collection (coll[i] would list the folder each time).
local function sorted(collection)
  local items = {}
  for item in each(collection) do items[#items + 1] = item end
  table.sort(items, function(a, b) return a.Name < b.Name end)
  return items
end

-- Size is a 32-bit integer: a file of 2 GiB or more fails with 0x80070216 and is not counted.
local function size(file)
  local ok, result = pcall(function() return file.Size end)
  if ok then return result end
  if result.code == 0x80070216 then return nil end
  error(result, 0)
end

local lines = {}
-- Adds the folder's lines; its own line is written once its total is known.
local function walk(folder, indent)
  local own = #lines + 1
  lines[own] = ""
  local total, large = 0, 0
  for _, file in ipairs(sorted(folder.Files)) do
    local bytes = size(file)
    if bytes then
      total = total + bytes
      lines[#lines + 1] = string.format("%s  %s  %d", indent, file.Name, bytes)
    else
      large = large + 1
      lines[#lines + 1] = string.format("%s  %s  2 GiB or more", indent, file.Name)
    end
  end
  for _, sub in ipairs(sorted(folder.SubFolders)) do
    local subTotal, subLarge = walk(sub, indent .. "  ")
    total, large = total + subTotal, large + subLarge
  end
  local name = indent == "" and folder.Path or folder.Name
  lines[own] = string.format("%s%s/  %d%s", indent, name, total,
                             large > 0 and string.format(" (and %d of 2 GiB or more)", large) or "")
  return total, large
end

walk(FileSystem:GetFolder(root), "")
print(table.concat(lines, "\n"))
