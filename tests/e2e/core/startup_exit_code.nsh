# exit at the prompt: its code is the image status.
