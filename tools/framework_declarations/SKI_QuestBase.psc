Scriptname SKI_QuestBase extends Quest Hidden
{The framework's base of its quests: the version check and the reload
event. Declarations for the build only.}

Int Property CurrentVersion Auto Hidden

Int Function GetVersion()
	return 1
EndFunction

Event OnGameReload()
EndEvent

Event OnVersionUpdateBase(Int a_version)
EndEvent

Event OnVersionUpdate(Int a_version)
EndEvent

Function CheckVersion()
EndFunction
