Scriptname KestruneConfigMenu extends SKI_ConfigBase
{Kestrune's page in the configuration menu: the damage multipliers, the
switches and the floating text, read from the plug-in when a page opens
and changed through it, which saves every change.}

; Every value shown comes from Kestrune.GetSettingFloat/GetSettingInt when
; the page opens, so edits of the INI files show; every change goes through
; Kestrune.SetSettingFloat/SetSettingInt, which applies it at once and saves
; it in Data\SKSE\Plugins\Kestrune_SavedSettings.ini. A value the INI files
; hold outside a slider's range is shown as it is and kept until it is
; changed here.

; What an option shows, which decides its dialog and its value's form.
Int Property KIND_MULTIPLIER = 1 AutoReadOnly
Int Property KIND_SWITCH = 2 AutoReadOnly
Int Property KIND_TEXT_SIZE = 3 AutoReadOnly
Int Property KIND_DISPERSION = 4 AutoReadOnly
Int Property KIND_OFFSET = 5 AutoReadOnly
Int Property KIND_COLOUR = 6 AutoReadOnly

; The options of the page shown: their ids, settings and kinds, in the
; order they were added.
Int[] optionIds
String[] optionKeys
Int[] optionKinds
Int optionCount

; ----------------------------------------------------------- the pages

Int Function GetVersion()
	return 1
EndFunction

Event OnConfigInit()
	ModName = "Kestrune"
	Pages = new String[3]
	Pages[0] = "Damage"
	Pages[1] = "General"
	Pages[2] = "Floating text"
EndEvent

; A save made with an older page runs this once when the version rises:
; versions after 1 bring their changes of the page's state here.
Event OnVersionUpdate(Int a_version)
	if a_version > 1
		OnConfigInit()
	endif
EndEvent

Event OnPageReset(String a_page)
	optionIds = new Int[32]
	optionKeys = new String[32]
	optionKinds = new Int[32]
	optionCount = 0
	SetCursorFillMode(TOP_TO_BOTTOM)
	if a_page == "Damage" || a_page == ""
		AddBodyPart("Head", "Head")
		AddEmptyOption()
		AddBodyPart("Body", "Body")
		SetCursorPosition(1)
		AddBodyPart("Arms", "Arm")
		AddEmptyOption()
		AddBodyPart("Legs", "Leg")
	elseif a_page == "General"
		AddHeaderOption("Kestrune")
		AddSetting("Mod enabled", "bModEnable", KIND_SWITCH)
		AddSetting("Ignore hits on the player", "IgnorePlayer", KIND_SWITCH)
		AddSetting("Ignore armour", "IgnoreArmorType", KIND_SWITCH)
		AddSetting("HEADSHOT text on head hits", "HeadshotNotification", KIND_SWITCH)
	elseif a_page == "Floating text"
		AddHeaderOption("Floating HEADSHOT text")
		AddSetting("Size", "FloatingHeadshotSize", KIND_TEXT_SIZE)
		AddSetting("Random spread", "FloatingHeadshotDispersion", KIND_DISPERSION)
		AddSetting("Offset across", "FloatingHeadshotOffsetX", KIND_OFFSET)
		AddSetting("Offset up and down", "FloatingHeadshotOffsetY", KIND_OFFSET)
		AddSetting("Colour", "FloatingHeadshotColor", KIND_COLOUR)
	endif
EndEvent

; A header and the three multipliers of a body part; asPart is the part as
; the keys spell it.
Function AddBodyPart(String asHeader, String asPart)
	AddHeaderOption(asHeader)
	AddSetting("No armour", "NoArmor" + asPart + "DamageMult", KIND_MULTIPLIER)
	AddSetting("Light armour", "LightArmor" + asPart + "DamageMult", KIND_MULTIPLIER)
	AddSetting("Heavy armour", "HeavyArmor" + asPart + "DamageMult", KIND_MULTIPLIER)
EndFunction

; Adds the option of a setting with the plug-in's value and remembers it.
Function AddSetting(String asLabel, String asKey, Int aiKind)
	Int id
	if aiKind == KIND_SWITCH
		id = AddToggleOption(asLabel, Kestrune.GetSettingInt(asKey) != 0)
	elseif aiKind == KIND_COLOUR
		id = AddColorOption(asLabel, Kestrune.GetSettingInt(asKey))
	else
		id = AddSliderOption(asLabel, Kestrune.GetSettingFloat(asKey), FormatOf(aiKind))
	endif
	if id >= 0 && optionCount < optionIds.Length
		optionIds[optionCount] = id
		optionKeys[optionCount] = asKey
		optionKinds[optionCount] = aiKind
		optionCount += 1
	endif
EndFunction

; ------------------------------------------------------- the options

Event OnOptionHighlight(Int a_option)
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
	SetSliderDialogStartValue(Kestrune.GetSettingFloat(optionKeys[i]))
	SetSliderDialogDefaultValue(ShippedValue(optionKeys[i]))
	if kind == KIND_MULTIPLIER
		SetSliderDialogRange(0.0, 10.0)
		SetSliderDialogInterval(0.05)
	elseif kind == KIND_TEXT_SIZE
		SetSliderDialogRange(0.1, 3.0)
		SetSliderDialogInterval(0.05)
	elseif kind == KIND_DISPERSION
		SetSliderDialogRange(0.0, 20.0)
		SetSliderDialogInterval(0.5)
	else
		SetSliderDialogRange(-50.0, 50.0)
		SetSliderDialogInterval(0.5)
	endif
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
	Int i = optionIds.Find(a_option)
	if i < 0 || i >= optionCount || optionKinds[i] != KIND_SWITCH
		return
	endif
	Bool on = Kestrune.GetSettingInt(optionKeys[i]) == 0
	Kestrune.SetSettingInt(optionKeys[i], on as Int)
	SetToggleOptionValue(a_option, Kestrune.GetSettingInt(optionKeys[i]) != 0)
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
	if kind == KIND_SWITCH
		Kestrune.SetSettingInt(settingKey, ShippedValue(settingKey) as Int)
		SetToggleOptionValue(a_option, Kestrune.GetSettingInt(settingKey) != 0)
	elseif kind == KIND_COLOUR
		Kestrune.SetSettingInt(settingKey, ShippedValue(settingKey) as Int)
		SetColorOptionValue(a_option, Kestrune.GetSettingInt(settingKey))
	else
		Kestrune.SetSettingFloat(settingKey, ShippedValue(settingKey))
		SetSliderOptionValue(a_option, Kestrune.GetSettingFloat(settingKey), FormatOf(kind))
	endif
EndEvent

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
		return "Off: every hit keeps the game's damage; nothing else of Kestrune runs."
	elseif asKey == "IgnorePlayer"
		return "On: hits on the player keep the game's damage and are not reported to scripts."
	elseif asKey == "IgnoreArmorType"
		return "On: every hit counts as a hit on an unarmoured part."
	elseif asKey == "HeadshotNotification"
		return "On: a head hit floats the word HEADSHOT over the target."
	elseif asKey == "FloatingHeadshotSize"
		return "The base size of the floating text: larger over near actors, smaller over far ones."
	elseif asKey == "FloatingHeadshotDispersion"
		return "How far the text may be moved at random, in hundredths of the screen. Takes effect at the next start."
	elseif asKey == "FloatingHeadshotOffsetX"
		return "The fixed horizontal offset of the text, in hundredths of the screen width."
	elseif asKey == "FloatingHeadshotOffsetY"
		return "The fixed vertical offset of the text, in hundredths of the screen height."
	elseif asKey == "FloatingHeadshotColor"
		return "The colour of the floating text."
	endif
	return "The damage of a bow or crossbow hit on this part is multiplied by this. Above 10: edit Kestrune.ini."
EndFunction
