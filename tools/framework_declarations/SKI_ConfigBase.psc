Scriptname SKI_ConfigBase extends SKI_QuestBase
{The framework's base of a configuration menu. Declarations for the build
only.}

; Option flags and cursor fill modes.
Int Property OPTION_FLAG_NONE = 0x00 AutoReadOnly
Int Property OPTION_FLAG_DISABLED = 0x01 AutoReadOnly
Int Property OPTION_FLAG_HIDDEN = 0x02 AutoReadOnly
Int Property OPTION_FLAG_WITH_UNMAP = 0x04 AutoReadOnly
Int Property LEFT_TO_RIGHT = 1 AutoReadOnly
Int Property TOP_TO_BOTTOM = 2 AutoReadOnly

String Property ModName Auto
String[] Property Pages Auto

String Property CurrentPage
	String Function Get()
		return ""
	EndFunction
EndProperty

; ------------------------------------------------ events a menu overrides

Event OnConfigInit()
EndEvent

Event OnConfigRegister()
EndEvent

Event OnConfigOpen()
EndEvent

Event OnConfigClose()
EndEvent

Event OnPageReset(String a_page)
EndEvent

Event OnOptionHighlight(Int a_option)
EndEvent

Event OnOptionSelect(Int a_option)
EndEvent

Event OnOptionDefault(Int a_option)
EndEvent

Event OnOptionSliderOpen(Int a_option)
EndEvent

Event OnOptionSliderAccept(Int a_option, Float a_value)
EndEvent

Event OnOptionMenuOpen(Int a_option)
EndEvent

Event OnOptionMenuAccept(Int a_option, Int a_index)
EndEvent

Event OnOptionColorOpen(Int a_option)
EndEvent

Event OnOptionColorAccept(Int a_option, Int a_color)
EndEvent

Event OnOptionKeyMapChange(Int a_option, Int a_keyCode, String a_conflictControl, String a_conflictName)
EndEvent

; ------------------------------------------------------ what a menu calls

Int Function AddEmptyOption()
	return -1
EndFunction

Int Function AddHeaderOption(String a_text, Int a_flags = 0)
	return -1
EndFunction

Int Function AddTextOption(String a_text, String a_value, Int a_flags = 0)
	return -1
EndFunction

Int Function AddToggleOption(String a_text, Bool a_checked, Int a_flags = 0)
	return -1
EndFunction

Int Function AddSliderOption(String a_text, Float a_value, String a_formatString = "{0}", Int a_flags = 0)
	return -1
EndFunction

Int Function AddMenuOption(String a_text, String a_value, Int a_flags = 0)
	return -1
EndFunction

Int Function AddColorOption(String a_text, Int a_color, Int a_flags = 0)
	return -1
EndFunction

Int Function AddKeyMapOption(String a_text, Int a_keyCode, Int a_flags = 0)
	return -1
EndFunction

Function SetCursorPosition(Int a_position)
EndFunction

Function SetCursorFillMode(Int a_fillMode)
EndFunction

Function SetTextOptionValue(Int a_option, String a_value, Bool a_noUpdate = false)
EndFunction

Function SetToggleOptionValue(Int a_option, Bool a_checked, Bool a_noUpdate = false)
EndFunction

Function SetSliderOptionValue(Int a_option, Float a_value, String a_formatString = "{0}", Bool a_noUpdate = false)
EndFunction

Function SetOptionFlags(Int a_option, Int a_flags, Bool a_noUpdate = false)
EndFunction

Function SetSliderDialogStartValue(Float a_value)
EndFunction

Function SetSliderDialogDefaultValue(Float a_value)
EndFunction

Function SetSliderDialogRange(Float a_minValue, Float a_maxValue)
EndFunction

Function SetSliderDialogInterval(Float a_value)
EndFunction

Function SetMenuOptionValue(Int a_option, String a_value, Bool a_noUpdate = false)
EndFunction

Function SetColorOptionValue(Int a_option, Int a_color, Bool a_noUpdate = false)
EndFunction

Function SetKeyMapOptionValue(Int a_option, Int a_keyCode, Bool a_noUpdate = false)
EndFunction

Function SetMenuDialogStartIndex(Int a_value)
EndFunction

Function SetMenuDialogDefaultIndex(Int a_value)
EndFunction

Function SetMenuDialogOptions(String[] a_options)
EndFunction

Function SetColorDialogStartColor(Int a_color)
EndFunction

Function SetColorDialogDefaultColor(Int a_color)
EndFunction

Function SetInfoText(String a_text)
EndFunction

Function SetTitleText(String a_text)
EndFunction

Function ForcePageReset()
EndFunction

Bool Function ShowMessage(String a_message, Bool a_withCancel = true, String a_acceptLabel = "$Accept", String a_cancelLabel = "$Cancel")
	return false
EndFunction

Function LoadCustomContent(String a_source, Float a_x = 0.0, Float a_y = 0.0)
EndFunction

Function UnloadCustomContent()
EndFunction
