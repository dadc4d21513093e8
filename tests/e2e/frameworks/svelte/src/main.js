// What www/build/app.min.js was made from: App.svelte compiled by Svelte 5.60.2's
// compiler for the client, then bundled with the Svelte runtime into one minified
// script (an IIFE, with the runtime's browser and production conditions).
import { mount } from 'svelte';
import App from './App.svelte';

mount(App, { target: document.getElementById('app') });
