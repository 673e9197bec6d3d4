-- script.lua : exemple de script pour le centre de test Orbalink V2.
--
-- Le programme appelle ces fonctions globales de ce fichier :
--   Script1, Script2, Script3  menu « Scripts » > « Script 1 » ... « Script 3 »
--   Timer                      toutes les 25 ms, tant que le programme tourne
--
-- À savoir avant de modifier ce fichier :
-- * Il est chargé au démarrage dans deux interpréteurs séparés : l'un sert au
--   menu, l'autre à Timer. Ils ne partagent aucune variable.
-- * Le menu recharge le fichier quand il a été enregistré depuis le dernier
--   chargement ; Timer garde la version du démarrage jusqu'au redémarrage du
--   programme.
-- * Les instructions écrites hors des fonctions s'exécutent à chaque
--   chargement : n'y mettez aucune commande pour la carte.
-- * Pendant qu'un script tourne, la fenêtre attend. Au-delà de 10 s, le
--   programme propose de l'arrêter ; un Timer qui dure plus de 1 s est arrêté
--   pour de bon. Préférez les commandes bufferisées (« ...Buf ») : la carte
--   les exécute dans l'ordre, à son rythme, et le script rend la main aussitôt.
-- * Une erreur d'argument ou de la carte s'affiche dans une boîte de message
--   et le script continue à l'instruction suivante.

-- Sélecteurs de ORBA_GetBoardStatus (on peut en combiner plusieurs ; les
-- valeurs reviennent dans l'ordre croissant des sélecteurs).
local SEL_STATUS = 0x1
local SEL_POS_X = 0x4
local SEL_POS_Y = 0x8
local SEL_INPUTS = 0x80

local STATUS_LOCKED = 0x100 -- bit 8 du mot d'état : carte verrouillée

-- Masques d'axes : X = 1, Y = 2, Z = 4, A = 8, B = 16.
local AXIS_X = 1
local AXIS_Y = 2


-- Script 1 : fait clignoter la sortie 1 cinq fois.
-- Les commandes bufferisées partent d'un coup ; la carte tient le rythme.
local BLINK_OUTPUT = 1
local BLINK_MS = 250

function Script1()
  for _ = 1, 5 do
    ORBA_SetOutput(BLINK_OUTPUT, true, true)
    ORBA_WaitBuf(BLINK_MS)
    ORBA_SetOutput(BLINK_OUTPUT, false, true)
    ORBA_WaitBuf(BLINK_MS)
  end
end


-- Script 2 : un carré de 20000 impulsions de côté sur X et Y, à partir de
-- la position actuelle, et retour au point de départ.
local SIDE = 20000   -- impulsions
local SPEED = 10000  -- impulsions par seconde

function Script2()
  local status = ORBA_GetBoardStatus(SEL_STATUS)
  if status == nil then
    MessageBox("La carte ne répond pas.")
    return
  end
  if bit.band(status, STATUS_LOCKED) ~= 0 then
    MessageBox("La carte est verrouillée : cliquez d'abord sur « UnLock ».")
    return
  end
  local free = ORBA_GetBufferFree()
  if free == nil or free < 4 then
    MessageBox("Le buffer de la carte est plein : attendez la fin des mouvements en cours.")
    return
  end

  local x, y = ORBA_GetBoardStatus(SEL_POS_X, SEL_POS_Y)
  local XY = bit.bor(AXIS_X, AXIS_Y)
  ORBA_MoveProfileAbsBuf(XY, SPEED, x + SIDE, y)
  ORBA_MoveProfileAbsBuf(XY, SPEED, x + SIDE, y + SIDE)
  ORBA_MoveProfileAbsBuf(XY, SPEED, x, y + SIDE)
  ORBA_MoveProfileAbsBuf(XY, SPEED, x, y)
end


-- Timer compte les appuis sur l'entrée 1 dans la mémoire utilisateur 0 :
-- suivez-la dans « Edition » > « Mémoires utilisateur » ou enregistrez-la
-- avec « Log mémoires utilisateur ». Il tourne toutes les 25 ms : une lecture
-- de la carte par appel, une écriture seulement quand l'entrée s'allume.
local PRESS_INPUT = 0x1 -- entrée 1 (bit 0 des entrées)
local PRESS_CELL = 0
local wasOn = false

function Timer()
  local inputs = ORBA_GetBoardStatus(SEL_INPUTS)
  if inputs == nil then
    return -- carte absente : rien à compter
  end
  local on = bit.band(inputs, PRESS_INPUT) ~= 0
  if on and not wasOn then
    ORBA_SetUserMem(PRESS_CELL, (ORBA_GetUserMem(PRESS_CELL) or 0) + 1)
  end
  wasOn = on
end


-- Script 3 : affiche le compte de Timer, puis le remet à zéro. Les variables
-- globales de l'interpréteur du menu restent d'un lancement à l'autre.
function Script3()
  local presses = ORBA_GetUserMem(PRESS_CELL)
  if presses == nil then
    MessageBox("Lecture de la mémoire utilisateur impossible.")
    return
  end
  local now = ORBA_GetTickCount()
  local text = string.format("Entrée 1 : %d appui(s)", presses)
  if lastReset ~= nil then
    text = text .. string.format(" en %d s", (now - lastReset) / 1000)
  end
  MessageBox(text .. ". Le compteur repart de zéro.")
  ORBA_SetUserMem(PRESS_CELL, 0)
  lastReset = now
end
