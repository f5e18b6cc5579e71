; A small installer made by NSIS, as many real ones are: with /S it installs
; silently into the folder that /D= names (or its default).
;   makensis -DOUT=<exe> -DPAYLOAD=<file> nsis_installer.nsi
Unicode true
Name "Lockmere NSIS test"
OutFile "${OUT}"
InstallDir "$TEMP\lockmere-nsis-default"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

Section
    SetOutPath "$INSTDIR"
    File "${PAYLOAD}"
SectionEnd
