@echo off
rem Started by a double-click, a console program's window closes the moment the program ends. This
rem converts the tape images beside this script, wherever it was started from, and keeps the
rem window open until a key is pressed, so that the messages can be read.
cd /d "%~dp0"
kestal_convert.exe
pause
