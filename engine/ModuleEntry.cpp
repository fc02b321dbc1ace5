// The driver module entry lives here.
