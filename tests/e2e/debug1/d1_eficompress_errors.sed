# Files the case makes carry the time of the run.
s/^[0-9]{2}\/[0-9]{2}\/[0-9]{4}  [0-9]{2}:[0-9]{2}/<time>/
