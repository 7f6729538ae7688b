Scriptname Kestrune Hidden
{The script functions of the Kestrune plug-in. Every function is global:
call it as Kestrune.FunctionName(...) from any script.}

; Compile scripts that call these functions with the game's own script
; compiler, with this file beside the game's script sources. Do not compile
; this file or ship a Kestrune.pex of your own: the compiled Kestrune.pex
; comes with the plug-in. The functions exist only while the plug-in is
; loaded by the script extender.

; ---------------------------------------------------------------- settings
; Keys are the names in Kestrune.ini (for example "bModEnable",
; "LightArmorHeadDamageMult", "FloatingHeadshotColor"), matched exactly,
; letter case included; the section does not matter. A key that names no
; setting reads as 0 and cannot be changed.

; The value of a setting as a whole number (a Float setting is truncated
; toward zero, so 0.2 reads as 0).
Int Function GetSettingInt(String asKey) Global Native

; The value of a setting as a Float (an Int setting is converted).
Float Function GetSettingFloat(String asKey) Global Native

; Changes a setting at once for the rest of the game session and writes it
; to Data\SKSE\Plugins\Kestrune_SavedSettings.ini, which overrides the other
; settings files at the next start. The change applies to every saved game,
; not only the current one. A Float setting stores the number as a Float.
Function SetSettingInt(String asKey, Int aiValue) Global Native

; The same for a Float value (an Int setting stores it truncated toward zero).
Function SetSettingFloat(String asKey, Float afValue) Global Native

; ------------------------------------------------------------------ races
; 1 when the actor's race is on the race exclusion lists
; (Data\SKSE\Plugins\KestruneRaceExclude\), 0 otherwise and for None.
; The lists are read at the first call (or the first bow or crossbow hit).
Int Function IsRaceExclude(Actor akActor) Global Native

; ------------------------------------------------------------ hit events
; Registers a form for hit events. From then on, for every bow or crossbow
; hit on an actor, every script attached to that form receives the event
;
;   Event OnBodyPartHit(Actor akAttacker, Actor akTarget, Weapon akWeapon, String asNodeName, Float afDamage)
;
;   akAttacker  the actor that shot
;   akTarget    the actor that was hit
;   akWeapon    the bow or crossbow
;   asNodeName  the name of the skeleton node that was struck, for example
;               "NPC Head [Head]" (the plug-in judges the body part from the
;               words Head, Hand, ForeArm, UpperArm, Calf and Foot in it)
;   afDamage    the damage of the hit before the plug-in's multiplier
;
; The event is also sent for hits on excluded races and on nodes that are
; not a head, arm or leg. Hits on the player are not reported while the
; setting IgnorePlayer is 1. The parameter names are free; their types and
; order are fixed.
;
; Registrations are kept in the game's save (the script extender's co-save),
; so registering once, for example in OnInit, is enough. Registering a form
; again changes nothing. There is no function to unregister. None is ignored.
Function RegisterForBodyPartHits(Form akForm) Global Native

; ---------------------------------------------------------- floating text
; Floats a text over the actor, drawn by the widget of the menu "Crestline"
; when the mod that provides it is installed and its menu is open; otherwise
; the text alone is handed to the game's own text display. afSize below 0
; uses FloatingHeadshotSize and aiColor -1 FloatingHeadshotColor (colours
; as 0xRRGGBB). Nothing is drawn for None, for an actor that is not loaded,
; or for one off screen. The size is scaled with the actor's distance.
Function DrawTextOnActor(Actor akActor, String asText, Float afSize, Int aiColor) Global Native
