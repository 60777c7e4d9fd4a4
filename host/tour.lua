-- A tour of the module's objects, driven by name as the application's scripts drive them.
--   zandrel --tour [TREE]      (without TREE: the bundled sample tree)
local tree = arg[1]
if not tree then error("give the tour a folder to look at", 0) end

local fs = FileSystem
local config = SystemConfiguration

print(string.format("System: %s, version %d release %d, service pack %d",
  config.OperatingSystem, config.Version, config.Release, config.ServicePack))
print(string.format("Separators: file %q, path list %q; temporary folder %s",
  fs.FileSeparator, fs.PathSeparator, fs.TemporaryDirectory.Path))

-- Items in name order, so that the tour reads the same on every machine.
local function sorted(collection)
  local items = {}
  for item in each(collection) do items[#items + 1] = item end
  table.sort(items, function(a, b) return a.Name < b.Name end)
  return items
end

local function show(folder, indent)
  for _, file in ipairs(sorted(folder.Files)) do
    print(string.format("%s%s  (%d bytes, %s)", indent, file.Name, file.Size, file.Type))
  end
  for _, sub in ipairs(sorted(folder.SubFolders)) do
    print(string.format("%s%s/", indent, sub.Name))
    show(sub, indent .. "  ")
  end
end

local top = fs:GetFolder(tree)
print()
print(string.format("%s: %d files, %d folders", top.Path, #top.Files, #top.SubFolders))
show(top, "  ")

-- The same path gives the same object, whichever way it is reached.
local first = #top.Files > 0 and top.Files[1] or nil
if first then
  print()
  print(string.format("Identity of %s: the same object by its path: %s; its parent is the folder: %s",
    first.Name, tostring(fs:GetFile(first.Path) == first), tostring(first.ParentFolder == top)))

  local shown = 0
  print(string.format("First lines of %s:", first.Name))
  local stream = first:OpenAsTextStream("ForReading")
  while not stream.AtEndOfStream and shown < 3 do
    print("  | " .. stream:ReadLine())
    shown = shown + 1
  end
  stream:Close()
end

-- A failed call is a Lua error that names the operation and its result.
local missing = fs:ConcatenatePaths(tree, "no-such-folder")
local ok, message = pcall(function() return fs:GetFolder(missing) end)
print()
print("Asking for a folder that is not there: " .. (ok and "found?!" or message))

local controllers = Application.SettingControllers
print(string.format("Setting controller classes: %d", #controllers))

-- The tour's own setting repository, read and never written: a user who stored values in
-- it (a script's SetValue and Commit) finds them here.
local settings = controllers:Item("tour")
local function setting(key)
  local ok, value = pcall(function() return settings:GetValue(key) end)
  if ok then return value end
  return value.code == 0x80070490 and "(not set)" or tostring(value)
end
print(string.format("Settings %q: Greeting = %s, Folder = %s",
  settings.Name, setting("Greeting"), setting("Folder")))
