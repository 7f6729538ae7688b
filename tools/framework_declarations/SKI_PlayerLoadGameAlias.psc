Scriptname SKI_PlayerLoadGameAlias extends ReferenceAlias
{On the player's alias of a menu quest: tells the quest of every load.
Declarations for the build only.}
