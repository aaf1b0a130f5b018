echo shown with its line
@echo hidden line
  echo indented
fs0:\quiet.nsh
echo echo stays off in the caller
