Scriptname SKSE Hidden
{The script extender's own script, as far as Kestrune's page calls it.
Declarations for the build only.}

; The version a loaded plug-in gave in its query, looked up by its name
; without regard to case; -1 when no plug-in of that name is loaded.
Int Function GetPluginVersion(String name) global native
