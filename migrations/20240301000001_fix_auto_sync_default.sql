UPDATE editor_preferences SET auto_sync = 0 WHERE id = 1;
