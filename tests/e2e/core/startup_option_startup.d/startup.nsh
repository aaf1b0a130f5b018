echo from startup
