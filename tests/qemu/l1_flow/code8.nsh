exit /b 8
