// Shared set-up of the unit tests: an in-memory IndexedDB for every test file.
import 'fake-indexeddb/auto';

// Screens the app loads lazily are transformed on demand by the test runner the first time a test opens
// them, which on a busy two-core machine takes seconds: queries that wait for an element allow for that.
import { configure } from '@testing-library/dom';
configure({ asyncUtilTimeout: 10_000 });
