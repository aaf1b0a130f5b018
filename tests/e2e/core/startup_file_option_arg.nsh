if "%1" == "-nomap" then
  echo passed
endif
