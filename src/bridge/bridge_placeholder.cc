// Replaced as the bridge grows.
