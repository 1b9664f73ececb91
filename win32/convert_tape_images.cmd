@echo off
rem Started by a double-click, a console program's window closes the moment the program ends. This
rem converts the tape images beside this script, wherever it was started from, and keeps the
rem window open until a key is pressed, so that the messages can be read. pushd, unlike cd, also
rem enters a network folder (\\server\share), under a drive letter of its own for the run. Where
rem the script's folder cannot be entered, nothing is converted: the folder it was started from
rem may hold other tape images and payload images.
rem The error level is cleared first, since pushd may set it only where it fails.
ver > nul
pushd "%~dp0"
if errorlevel 1 goto cannot_enter
if exist kestal_convert.exe goto convert
echo kestal_convert.exe is not in this folder, so nothing was converted.
echo If you opened the ZIP file, extract it first: right-click it and choose Extract All.
echo Then put your tape images KESTAL.TAP and KESTAL12.TAP in the extracted folder, beside
echo kestal_convert.exe, and double-click "Convert tape images" there.
goto done
:convert
kestal_convert.exe
:done
popd
pause
goto :eof
:cannot_enter
echo This script cannot enter its own folder, so nothing was converted.
echo If the folder is on a network drive, check that the drive can be reached, then try again.
pause
