-- A folder's tree: every file with its length, every folder with the total below it.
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

local lines = {}
-- Adds the folder's lines; its own line is written once its total is known.
local function walk(folder, indent)
  local own = #lines + 1
  lines[own] = ""
  local total = 0
  for _, file in ipairs(sorted(folder.Files)) do
    local bytes = file.Length  -- 64-bit: any size
    total = total + bytes
    lines[#lines + 1] = string.format("%s  %s  %d", indent, file.Name, bytes)
  end
  for _, sub in ipairs(sorted(folder.SubFolders)) do total = total + walk(sub, indent .. "  ") end
  lines[own] = string.format("%s%s/  %d", indent, indent == "" and folder.Path or folder.Name, total)
  return total
end

walk(FileSystem:GetFolder(root), "")
print(table.concat(lines, "\n"))
