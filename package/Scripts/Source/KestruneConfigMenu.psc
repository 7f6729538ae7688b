Scriptname KestruneConfigMenu extends SKI_ConfigBase
{Kestrune's page in the configuration menu: a status page, the damage
multipliers, the switches and the floating text, read from the plug-in when
a page opens and changed through it, which saves every change.}

; Every value shown comes from Kestrune.GetSettingFloat/GetSettingInt when
; a page opens, so edits of the INI files show; every change goes through
; Kestrune.SetSettingFloat/SetSettingInt, which applies it at once and saves
; it in Data\SKSE\Plugins\Kestrune_SavedSettings.ini. A value the INI files
; hold outside a slider's range is shown as it is and kept until it is
; changed here. Every text shown is a translation key of
; Interface\Translations\Kestrune_<LANGUAGE>.txt.
;
; The page first asks the script extender which version of Kestrune.dll is
; loaded: without it, or with one older than the page, it shows only what
; the player can do about it, and reads and writes no setting.

; The oldest Kestrune.dll whose natives this page knows.
Int Property PLUGIN_VERSION_NEEDED = 1 AutoReadOnly

; What an option shows, which decides its dialog and its value's form.
Int Property KIND_MULTIPLIER = 1 AutoReadOnly
Int Property KIND_SWITCH = 2 AutoReadOnly
Int Property KIND_TEXT_SIZE = 3 AutoReadOnly
Int Property KIND_DISPERSION = 4 AutoReadOnly
Int Property KIND_OFFSET = 5 AutoReadOnly
Int Property KIND_COLOUR = 6 AutoReadOnly

; Which switch an option depends on, besides the mod's own.
Int Property GROUP_NONE = 0 AutoReadOnly
Int Property GROUP_MASTER = 1 AutoReadOnly
Int Property GROUP_TEXT = 2 AutoReadOnly
Int Property GROUP_ARMOUR = 3 AutoReadOnly

; The options of the page shown: their ids, settings, kinds and groups, in
; the order they were added.
Int[] optionIds
String[] optionKeys
Int[] optionKinds
Int[] optionGroups
Int optionCount

; The status page's own options (-1 when not shown).
Int restoreOption = -1
Int settingsLineOption = -1
Int textLineOption = -1

; The version the extender reported when the page was last reset.
Int pluginVersion = -1

; ----------------------------------------------------------- the pages

Int Function GetVersion()
	return 2
EndFunction

Event OnConfigInit()
	ModName = "Kestrune"
	Pages = new String[4]
	Pages[0] = "$KESTRUNE_PAGE_STATUS"
	Pages[1] = "$KESTRUNE_PAGE_DAMAGE"
	Pages[2] = "$KESTRUNE_PAGE_GENERAL"
	Pages[3] = "$KESTRUNE_PAGE_TEXT"
EndEvent

; A save made with an older page runs this once when the version rises:
; version 2 brought the status page and the translation keys.
Event OnVersionUpdate(Int a_version)
	if a_version > 1
		OnConfigInit()
	endif
EndEvent

; Without a plug-in the page can use, only the status page is listed.
Event OnConfigOpen()
	pluginVersion = SKSE.GetPluginVersion("Kestrune")
	if PluginUsable()
		OnConfigInit()
	else
		Pages = new String[1]
		Pages[0] = "$KESTRUNE_PAGE_STATUS"
	endif
EndEvent

Bool Function PluginUsable()
	return pluginVersion >= PLUGIN_VERSION_NEEDED
EndFunction

Event OnPageReset(String a_page)
	optionIds = new Int[32]
	optionKeys = new String[32]
	optionKinds = new Int[32]
	optionGroups = new Int[32]
	optionCount = 0
	restoreOption = -1
	settingsLineOption = -1
	textLineOption = -1
	pluginVersion = SKSE.GetPluginVersion("Kestrune")
	SetCursorFillMode(TOP_TO_BOTTOM)
	if !PluginUsable()
		AddPluginProblem()
	elseif a_page == "" || a_page == "$KESTRUNE_PAGE_STATUS"
		AddStatus()
	elseif a_page == "$KESTRUNE_PAGE_DAMAGE"
		AddBodyPart("$KESTRUNE_HEADER_HEAD", "Head")
		AddEmptyOption()
		AddBodyPart("$KESTRUNE_HEADER_BODY", "Body")
		SetCursorPosition(1)
		AddBodyPart("$KESTRUNE_HEADER_ARMS", "Arm")
		AddEmptyOption()
		AddBodyPart("$KESTRUNE_HEADER_LEGS", "Leg")
	elseif a_page == "$KESTRUNE_PAGE_GENERAL"
		AddHeaderOption("$KESTRUNE_HEADER_GENERAL")
		AddSetting("$KESTRUNE_MOD_ENABLED", "bModEnable", KIND_SWITCH, GROUP_MASTER)
		AddSetting("$KESTRUNE_IGNORE_PLAYER", "IgnorePlayer", KIND_SWITCH, GROUP_NONE)
		AddSetting("$KESTRUNE_IGNORE_ARMOUR", "IgnoreArmorType", KIND_SWITCH, GROUP_NONE)
		AddSetting("$KESTRUNE_HEADSHOT_TEXT", "HeadshotNotification", KIND_SWITCH, GROUP_NONE)
	elseif a_page == "$KESTRUNE_PAGE_TEXT"
		AddHeaderOption("$KESTRUNE_HEADER_TEXT")
		AddSetting("$KESTRUNE_TEXT_SIZE", "FloatingHeadshotSize", KIND_TEXT_SIZE, GROUP_TEXT)
		AddSetting("$KESTRUNE_TEXT_SPREAD", "FloatingHeadshotDispersion", KIND_DISPERSION, GROUP_TEXT)
		AddSetting("$KESTRUNE_OFFSET_X", "FloatingHeadshotOffsetX", KIND_OFFSET, GROUP_TEXT)
		AddSetting("$KESTRUNE_OFFSET_Y", "FloatingHeadshotOffsetY", KIND_OFFSET, GROUP_TEXT)
		AddSetting("$KESTRUNE_TEXT_COLOUR", "FloatingHeadshotColor", KIND_COLOUR, GROUP_TEXT)
	endif
EndEvent

; The plug-in is missing or older than the page: what the player can do.
Function AddPluginProblem()
	if pluginVersion < 0
		AddHeaderOption("$KESTRUNE_HEADER_MISSING")
		AddTextOption("$KESTRUNE_MISSING_1", "")
		AddTextOption("$KESTRUNE_MISSING_2", "")
		AddTextOption("$KESTRUNE_MISSING_3", "")
	else
		AddHeaderOption("$KESTRUNE_HEADER_OLDER")
		AddTextOption("$KESTRUNE_OLDER_1", "")
		AddTextOption("$KESTRUNE_OLDER_2", "")
	endif
	SetCursorPosition(1)
	AddHeaderOption("$KESTRUNE_HEADER_VERSIONS")
	if pluginVersion < 0
		AddTextOption("$KESTRUNE_PLUGIN_VERSION", "$KESTRUNE_NOT_LOADED")
	else
		AddTextOption("$KESTRUNE_PLUGIN_VERSION", pluginVersion as String)
	endif
	AddTextOption("$KESTRUNE_PLUGIN_VERSION_NEEDED", PLUGIN_VERSION_NEEDED as String)
	AddTextOption("$KESTRUNE_PAGE_VERSION", GetVersion() as String)
EndFunction

Function AddStatus()
	AddHeaderOption("$KESTRUNE_HEADER_STATUS")
	AddTextOption("$KESTRUNE_PLUGIN_VERSION", pluginVersion as String)
	AddTextOption("$KESTRUNE_PAGE_VERSION", GetVersion() as String)
	if Kestrune.GetSettingInt("bModEnable") != 0
		AddTextOption("$KESTRUNE_ACTIVE", "$KESTRUNE_YES")
	else
		AddTextOption("$KESTRUNE_ACTIVE", "$KESTRUNE_NO")
	endif
	AddEmptyOption()
	restoreOption = AddTextOption("$KESTRUNE_RESTORE_ALL", "")
	SetCursorPosition(1)
	AddHeaderOption("$KESTRUNE_HEADER_HOW")
	settingsLineOption = AddTextOption("$KESTRUNE_SETTINGS_LINE", "")
	textLineOption = AddTextOption("$KESTRUNE_TEXT_LINE", "")
EndFunction

; A header and the three multipliers of a body part; asPart is the part as
; the keys spell it.
Function AddBodyPart(String asHeader, String asPart)
	AddHeaderOption(asHeader)
	AddSetting("$KESTRUNE_NO_ARMOUR", "NoArmor" + asPart + "DamageMult", KIND_MULTIPLIER, GROUP_NONE)
	AddSetting("$KESTRUNE_LIGHT_ARMOUR", "LightArmor" + asPart + "DamageMult", KIND_MULTIPLIER, GROUP_ARMOUR)
	AddSetting("$KESTRUNE_HEAVY_ARMOUR", "HeavyArmor" + asPart + "DamageMult", KIND_MULTIPLIER, GROUP_ARMOUR)
EndFunction

; Adds the option of a setting with the plug-in's value, greyed out when a
; switch makes it idle, and remembers it.
Function AddSetting(String asLabel, String asKey, Int aiKind, Int aiGroup)
	Int flags = FlagsOf(aiGroup)
	Int id
	if aiKind == KIND_SWITCH
		id = AddToggleOption(asLabel, Kestrune.GetSettingInt(asKey) != 0, flags)
	elseif aiKind == KIND_COLOUR
		id = AddColorOption(asLabel, Kestrune.GetSettingInt(asKey), flags)
	else
		id = AddSliderOption(asLabel, Kestrune.GetSettingFloat(asKey), FormatOf(aiKind), flags)
	endif
	if id >= 0 && optionCount < optionIds.Length
		optionIds[optionCount] = id
		optionKeys[optionCount] = asKey
		optionKinds[optionCount] = aiKind
		optionGroups[optionCount] = aiGroup
		optionCount += 1
	endif
EndFunction

; Greyed out: everything but the mod's own switch while the mod is off, the
; floating text's options while the HEADSHOT text is off, the light and
; heavy multipliers while armour is ignored.
Int Function FlagsOf(Int aiGroup)
	if aiGroup == GROUP_MASTER
		return OPTION_FLAG_NONE
	elseif Kestrune.GetSettingInt("bModEnable") == 0
		return OPTION_FLAG_DISABLED
	elseif aiGroup == GROUP_TEXT && Kestrune.GetSettingInt("HeadshotNotification") == 0
		return OPTION_FLAG_DISABLED
	elseif aiGroup == GROUP_ARMOUR && Kestrune.GetSettingInt("IgnoreArmorType") != 0
		return OPTION_FLAG_DISABLED
	endif
	return OPTION_FLAG_NONE
EndFunction

; A switch changed: every option of the page shown gets its flags again.
Function UpdateFlags()
	Int i = 0
	while i < optionCount
		SetOptionFlags(optionIds[i], FlagsOf(optionGroups[i]))
		i += 1
	endwhile
EndFunction

; ------------------------------------------------------- the options

Event OnOptionHighlight(Int a_option)
	if a_option == restoreOption
		SetInfoText("$KESTRUNE_HELP_RESTORE_ALL")
		return
	elseif a_option == settingsLineOption
		SetInfoText("$KESTRUNE_HELP_SETTINGS_LINE")
		return
	elseif a_option == textLineOption
		SetInfoText("$KESTRUNE_HELP_TEXT_LINE")
		return
	endif
	Int i = optionIds.Find(a_option)
	if i >= 0 && i < optionCount
		SetInfoText(HelpOf(optionKeys[i]))
	endif
EndEvent

Event OnOptionSliderOpen(Int a_option)
	Int i = optionIds.Find(a_option)
	if i < 0 || i >= optionCount
		return
	endif
	Int kind = optionKinds[i]
	Float min = -50.0
	Float max = 50.0
	Float interval = 0.5
	if kind == KIND_MULTIPLIER
		min = 0.0
		max = 10.0
		interval = 0.05
	elseif kind == KIND_TEXT_SIZE
		min = 0.1
		max = 3.0
		interval = 0.05
	elseif kind == KIND_DISPERSION
		min = 0.0
		max = 20.0
	endif
	; A value beyond the range (or no number at all) opens at the nearer end.
	Float start = Kestrune.GetSettingFloat(optionKeys[i])
	if !(start >= min)
		start = min
	elseif !(start <= max)
		start = max
	endif
	SetSliderDialogStartValue(start)
	SetSliderDialogDefaultValue(ShippedValue(optionKeys[i]))
	SetSliderDialogRange(min, max)
	SetSliderDialogInterval(interval)
EndEvent

Event OnOptionSliderAccept(Int a_option, Float a_value)
	Int i = optionIds.Find(a_option)
	if i < 0 || i >= optionCount
		return
	endif
	Kestrune.SetSettingFloat(optionKeys[i], a_value)
	SetSliderOptionValue(a_option, Kestrune.GetSettingFloat(optionKeys[i]), FormatOf(optionKinds[i]))
EndEvent

Event OnOptionSelect(Int a_option)
	if a_option == restoreOption
		if ShowMessage("$KESTRUNE_RESTORE_QUESTION", true, "$KESTRUNE_RESTORE_YES", "$KESTRUNE_RESTORE_NO")
			RestoreAll()
			ForcePageReset()
		endif
		return
	endif
	Int i = optionIds.Find(a_option)
	if i < 0 || i >= optionCount || optionKinds[i] != KIND_SWITCH
		return
	endif
	Bool on = Kestrune.GetSettingInt(optionKeys[i]) == 0
	Kestrune.SetSettingInt(optionKeys[i], on as Int)
	SetToggleOptionValue(a_option, Kestrune.GetSettingInt(optionKeys[i]) != 0)
	UpdateFlags()
EndEvent

Event OnOptionColorOpen(Int a_option)
	Int i = optionIds.Find(a_option)
	if i >= 0 && i < optionCount && optionKinds[i] == KIND_COLOUR
		SetColorDialogStartColor(Kestrune.GetSettingInt(optionKeys[i]))
		SetColorDialogDefaultColor(ShippedValue(optionKeys[i]) as Int)
	endif
EndEvent

Event OnOptionColorAccept(Int a_option, Int a_color)
	Int i = optionIds.Find(a_option)
	if i >= 0 && i < optionCount && optionKinds[i] == KIND_COLOUR
		Kestrune.SetSettingInt(optionKeys[i], a_color)
		SetColorOptionValue(a_option, Kestrune.GetSettingInt(optionKeys[i]))
	endif
EndEvent

; The framework's reset key: the setting goes back to its shipped value.
Event OnOptionDefault(Int a_option)
	Int i = optionIds.Find(a_option)
	if i < 0 || i >= optionCount
		return
	endif
	String settingKey = optionKeys[i]
	Int kind = optionKinds[i]
	RestoreSetting(settingKey)
	if kind == KIND_SWITCH
		SetToggleOptionValue(a_option, Kestrune.GetSettingInt(settingKey) != 0)
		UpdateFlags()
	elseif kind == KIND_COLOUR
		SetColorOptionValue(a_option, Kestrune.GetSettingInt(settingKey))
	else
		SetSliderOptionValue(a_option, Kestrune.GetSettingFloat(settingKey), FormatOf(kind))
	endif
EndEvent

; ------------------------------------------------------- the defaults

; The setting back at its shipped value, through the natives.
Function RestoreSetting(String asKey)
	if IsIntSetting(asKey)
		Kestrune.SetSettingInt(asKey, ShippedValue(asKey) as Int)
	else
		Kestrune.SetSettingFloat(asKey, ShippedValue(asKey))
	endif
EndFunction

; Every one of the 21 settings back at its shipped value.
Function RestoreAll()
	RestoreSetting("bModEnable")
	RestoreSetting("IgnorePlayer")
	RestoreSetting("IgnoreArmorType")
	RestoreSetting("HeadshotNotification")
	RestoreBodyPart("Head")
	RestoreBodyPart("Body")
	RestoreBodyPart("Arm")
	RestoreBodyPart("Leg")
	RestoreSetting("FloatingHeadshotSize")
	RestoreSetting("FloatingHeadshotColor")
	RestoreSetting("FloatingHeadshotDispersion")
	RestoreSetting("FloatingHeadshotOffsetX")
	RestoreSetting("FloatingHeadshotOffsetY")
EndFunction

Function RestoreBodyPart(String asPart)
	RestoreSetting("NoArmor" + asPart + "DamageMult")
	RestoreSetting("LightArmor" + asPart + "DamageMult")
	RestoreSetting("HeavyArmor" + asPart + "DamageMult")
EndFunction

Bool Function IsIntSetting(String asKey)
	return asKey == "bModEnable" || asKey == "IgnorePlayer" || asKey == "IgnoreArmorType" || asKey == "HeadshotNotification" || asKey == "FloatingHeadshotColor"
EndFunction

; ------------------------------------------------------------ the texts

String Function FormatOf(Int aiKind)
	if aiKind == KIND_MULTIPLIER
		return "{2}x"
	elseif aiKind == KIND_TEXT_SIZE
		return "{2}"
	endif
	return "{1}"
EndFunction

; The value each setting has in the shipped Kestrune.ini.
Float Function ShippedValue(String asKey)
	if asKey == "NoArmorHeadDamageMult"
		return 4.0
	elseif asKey == "LightArmorHeadDamageMult"
		return 3.0
	elseif asKey == "HeavyArmorHeadDamageMult"
		return 2.0
	elseif asKey == "NoArmorBodyDamageMult" || asKey == "LightArmorBodyDamageMult" || asKey == "HeavyArmorBodyDamageMult"
		return 1.0
	elseif asKey == "bModEnable" || asKey == "HeadshotNotification"
		return 1.0
	elseif asKey == "IgnorePlayer" || asKey == "IgnoreArmorType"
		return 0.0
	elseif asKey == "FloatingHeadshotSize"
		return 0.5
	elseif asKey == "FloatingHeadshotColor"
		return 0x30D5C8
	elseif asKey == "FloatingHeadshotDispersion"
		return 3.0
	elseif asKey == "FloatingHeadshotOffsetX"
		return 0.0
	elseif asKey == "FloatingHeadshotOffsetY"
		return -5.0
	endif
	; The arm and leg multipliers.
	return 0.2
EndFunction

String Function HelpOf(String asKey)
	if asKey == "bModEnable"
		return "$KESTRUNE_HELP_MOD_ENABLED"
	elseif asKey == "IgnorePlayer"
		return "$KESTRUNE_HELP_IGNORE_PLAYER"
	elseif asKey == "IgnoreArmorType"
		return "$KESTRUNE_HELP_IGNORE_ARMOUR"
	elseif asKey == "HeadshotNotification"
		return "$KESTRUNE_HELP_HEADSHOT_TEXT"
	elseif asKey == "FloatingHeadshotSize"
		return "$KESTRUNE_HELP_TEXT_SIZE"
	elseif asKey == "FloatingHeadshotDispersion"
		return "$KESTRUNE_HELP_TEXT_SPREAD"
	elseif asKey == "FloatingHeadshotOffsetX"
		return "$KESTRUNE_HELP_OFFSET_X"
	elseif asKey == "FloatingHeadshotOffsetY"
		return "$KESTRUNE_HELP_OFFSET_Y"
	elseif asKey == "FloatingHeadshotColor"
		return "$KESTRUNE_HELP_TEXT_COLOUR"
	endif
	return "$KESTRUNE_HELP_MULTIPLIER"
EndFunction
