@echo off
rem Replaces the launcher by its checked new build once the running launcher has ended, and
rem starts it. Parameters come only from the environment: TL_STAGED, TL_TARGET, TL_TARGET_DIR and
rem TL_OLD (set when the running file has another name). Each of up to 40 rounds of about a second
rem copies to a sibling file and moves it over the target, so the target is never half-written;
rem the old file is deleted only once the new one is in place, otherwise it is started again.
setlocal
set "tl_run=%TL_TARGET%"
set "tl_dir=%TL_TARGET_DIR%"
set "tl_staged=%TL_STAGED%"
for /l %%i in (1,1,40) do (
  ping -n 2 127.0.0.1 > nul
  copy /y "%TL_STAGED%" "%TL_TARGET%.swap" > nul 2>&1 && move /y "%TL_TARGET%.swap" "%TL_TARGET%" > nul 2>&1 && goto copied
  del "%TL_TARGET%.swap" > nul 2>&1
)
if defined TL_OLD set "tl_run=%TL_OLD%"
goto run
:copied
if defined TL_OLD del "%TL_OLD%" > nul 2>&1
:run
set TL_STAGED=
set TL_TARGET=
set TL_TARGET_DIR=
set TL_OLD=
start "" /d "%tl_dir%" "%tl_run%"
del "%tl_staged%" > nul 2>&1
(goto) 2>nul & del "%~f0"
