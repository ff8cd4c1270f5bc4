// Lint for the page's own code (src/): JavaScript's recommended rules, the
// rules of hooks, and the direction of imports between its folders.
import js from '@eslint/js';
import react from 'eslint-plugin-react';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

// Imports point one way: main.jsx → ui/ (the components) → the folders of
// the page's logic (jam/, studio/, collection/, disc/, songs/, …) → api/
// and messages/ → bridge.js and texts.js, which import nothing of the page.
const importsOf = (...patterns) => ['error', { patterns: patterns.map(([regex, message]) => ({ regex, message })) }];
const noMain = ['(^|/)main\\.jsx$', 'main.jsx is the entry; nothing imports it.'];
const noUi = ['(^|/)ui/', 'Only main.jsx and ui/ import the components of ui/.'];
const onlyBase = ['^\\.\\./(?!bridge\\.js$|texts\\.js$)', 'api/ and messages/ build on bridge.js and texts.js alone.'];
const nothing = ['^\\.', 'bridge.js and texts.js import nothing of the page.'];

export default [
  { ignores: ['dist/'] },
  {
    files: ['src/**/*.{js,jsx}'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      globals: globals.browser,
      parserOptions: { ecmaFeatures: { jsx: true } },
    },
    plugins: { react, 'react-hooks': reactHooks },
    rules: {
      ...js.configs.recommended.rules,
      'react/jsx-uses-vars': 'error',
      'react-hooks/rules-of-hooks': 'error',
      // The effects' dependency lists are chosen by hand: some read a ref's
      // latest value on purpose, some start a player once per source.
      'react-hooks/exhaustive-deps': 'off',
      'no-restricted-imports': importsOf(noMain),
      'no-restricted-properties': [
        'error',
        { object: 'window', property: '__CORVANE__', message: 'bridge.js is the only road to the native side.' },
      ],
    },
  },
  { files: ['src/*/**/*.{js,jsx}'], ignores: ['src/ui/**'], rules: { 'no-restricted-imports': importsOf(noMain, noUi) } },
  { files: ['src/api/**', 'src/messages/**'], rules: { 'no-restricted-imports': importsOf(onlyBase) } },
  { files: ['src/bridge.js', 'src/texts.js'], rules: { 'no-restricted-imports': importsOf(nothing), 'no-restricted-properties': 'off' } },
];
