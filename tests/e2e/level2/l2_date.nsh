fs0:
date
date -sfo
date 8/4/97
date
date 8/4/98
date
date 12/31/99
date
date 1/1/00
date
date 0000008/000004/000097
date -sfo
date 07/04/2021
date
date 8/4
date 8-4-97
date 1//2/3
date 13/1/2021
date 0/1/2021
date 2/29/2021
date 2/29/2024
date
date 4/31/2021
date 1/1/65536
date 1/1/1899
date 261/1/2021
date 1/1/2021 extra
date -x
date -sfo > date.txt
parse date.txt Date 2 -s 0
parse date.txt Date 3 -s 0
parse date.txt Date 4 -s 0
