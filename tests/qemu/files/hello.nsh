echo fixture script
