Scriptname KestruneExampleHits extends Quest
{An example of a script that uses Kestrune's hit events. Attach it to a quest
that starts when the game starts; it counts the bow and crossbow hits it is
told of and floats a text over actors struck in the head.}

Int hitCount = 0
Int headHitCount = 0

Event OnInit()
	; Registrations live in the save, so registering once is enough.
	Kestrune.RegisterForBodyPartHits(self)
EndEvent

Event OnBodyPartHit(Actor akAttacker, Actor akTarget, Weapon akWeapon, String asNodeName, Float afDamage)
	hitCount += 1
	If Kestrune.IsRaceExclude(akTarget) == 1
		Return ; the plug-in leaves these hits as the game made them
	EndIf
	; The head node of the humanoid skeleton (string comparison ignores case).
	If asNodeName == "NPC Head [Head]"
		headHitCount += 1
		; With the plug-in's own HEADSHOT text switched off, show one of ours,
		; in the configured size (-1.0) and colour (-1).
		If Kestrune.GetSettingInt("HeadshotNotification") == 0
			Float mult = Kestrune.GetSettingFloat("NoArmorHeadDamageMult")
			String text = "Head hit " + headHitCount + " of " + hitCount + ", " + afDamage + " damage, up to x" + mult
			Kestrune.DrawTextOnActor(akTarget, text, -1.0, -1)
		EndIf
	EndIf
EndEvent
