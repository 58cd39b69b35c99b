"""Stand-in for the short-video web service, used by the end-to-end tests."""
