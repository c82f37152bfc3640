// PENDING: delete this file once the folder has a source of its own.
