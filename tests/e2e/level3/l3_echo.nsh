echo
echo -off
echo   a    b
echo "a   b"
echo -5
echo
echo -x
echo -on ignored words
echo -off
exit
