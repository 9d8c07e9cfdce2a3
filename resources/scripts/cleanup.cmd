@echo off
rem Finishes a move of the game folder once the launcher that ran from the old folder has ended:
rem removes the old folder, starts the launcher from its new place and deletes this script.
rem Parameters come only from the environment: TL_OLD, TL_NEW, TL_NEW_DIR, TL_LOG, TL_ROUNDS.
setlocal
set tl_rounds=40
if defined TL_ROUNDS set /a "tl_rounds=TL_ROUNDS" > nul 2>&1
if %tl_rounds% lss 1 set tl_rounds=40
for /l %%i in (1,1,%tl_rounds%) do (
  ping -n 2 127.0.0.1 > nul
  rd /s /q "%TL_OLD%" > nul 2>&1
  if not exist "%TL_OLD%" goto gone
)
echo %date% %time% cleanup.cmd: old folder stayed: %TL_OLD%>> "%TL_LOG%"
:gone
start "" /d "%TL_NEW_DIR%" "%TL_NEW%"
(goto) 2>nul & del "%~f0"
