-- qel checks for the micro editor's linter plugin.
-- Put this in ~/.config/micro/init.lua (create the file if it's missing).
-- Then every save of a page shows qel's errors and warnings in the gutter.
local config = import("micro/config")

function init()
    linter.makeLinter("qel", "markdown", "qel", {"check", "%f"}, "%f:%l:%c: %m")
    linter.makeLinter("qel-line", "markdown", "qel", {"check", "%f"}, "%f:%l: %m")
end
