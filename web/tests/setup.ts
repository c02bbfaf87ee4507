// Shared set-up of the unit tests: an in-memory IndexedDB for every test file.
import 'fake-indexeddb/auto';
