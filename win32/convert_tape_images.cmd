@echo off
rem Started by a double-click, a console program's window closes the moment the program ends. This
rem converts the tape images beside this script, wherever it was started from, and keeps the
rem window open until a key is pressed, so that the messages can be read. pushd, unlike cd, also
rem enters a network folder (\\server\share), under a drive letter of its own for the run. Where
rem the script's folder cannot be entered, nothing is converted: the folder it was started from
rem may hold other tape images and payload images.
setlocal
rem The error level is cleared first, since pushd may set it only where it fails.
ver > nul
rem Wine's cmd reads a % in the script's own path as the start of a variable, so that it may enter
rem another folder: tapes 50 for tapes 50% and 20%. The short form of the path, which Windows and
rem wine give a name with a space or a letter beyond ASCII, mostly holds no % (TAPE~LDC); on
rem Windows it names the same folder as the long one.
pushd "%~sdp0"
if errorlevel 1 goto cannot_enter
rem Where wine's pushd refuses a path without saying so, the folder entered lacks the script.
if not exist "%~nx0" goto cannot_enter
rem A path that still holds a % changes with the arguments (t# for t%1 where the first is #) and
rem changes the text after it on its line (a later % closes the variable): neither happens to a
rem path without a %, nor on Windows. A path with two, as a%b%c, changes neither: wine's cmd reads
rem it as ac, and this script cannot tell that folder from its own.
set "script=%~f0"
call :expand_script_path #
if not "%script%"=="%script_in_call%" goto path_changed
if not "%script_marked%"=="%script_in_call%#" goto path_changed
if exist kestal_convert.exe goto convert
echo kestal_convert.exe is not in this folder, so nothing was converted.
echo If you opened the ZIP file, extract it first: right-click it and choose Extract All.
echo Then put your tape images @KESTAL_TAPE_NAMES_TEXT@ in the extracted folder, beside
echo kestal_convert.exe, and double-click "Convert tape images" there.
goto done
:convert
kestal_convert.exe
goto done
:path_changed
echo This script cannot enter its own folder, so nothing was converted.
echo Its folder's name, or the name of a folder above it, holds a %%, which wine drops
echo from the script's path. Rename that folder, then try again.
:done
popd
pause
goto :eof
:cannot_enter
echo This script cannot enter its own folder, so nothing was converted.
echo If the folder is on a network drive, check that the drive can be reached, then try again.
echo Under wine, a %% in the name of its folder or of a folder above it also keeps it out:
echo rename that folder.
pause
goto :eof
:expand_script_path
set "script_in_call=%~f0"
set "script_marked=%~f0%1"
goto :eof
