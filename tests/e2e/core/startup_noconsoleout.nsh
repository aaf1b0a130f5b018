echo hidden
