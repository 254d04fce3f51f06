// The base framework Mavren.
