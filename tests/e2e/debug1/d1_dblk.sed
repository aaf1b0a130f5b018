s/BlkIo [0-9A-F]+$/BlkIo ADDR/
