// The page's screens in a plain browser (no shell bridge): the jam of two
// sample songs of fusing genres, the fusion pop-up and its claim, the
// welcome card and the announcement's closing rules.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SEEN_KEY } from '../../web/src/onboarding/storage.js';
import { AppShell } from '../../web/src/ui/AppShell.jsx';
import { AnnouncementHost } from '../../web/src/ui/AnnouncementHost.jsx';
import { mount, unmount } from './support/mount.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let container;

async function render(element) {
  container = await mount(element);
}

const $ = (selector) => container.querySelector(selector);
const buttonNamed = (text) => [...container.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
async function click(element) {
  expect(element, 'element to click').toBeTruthy();
  await act(async () => element.click());
}

// Escape pressed where focus is, as the keyboard sends it.
const escape = () =>
  act(async () => document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));

beforeEach(() => {
  localStorage.clear();
  window.location.hash = '';
});

afterEach(async () => {
  await unmount();
  vi.useRealTimers();
});

describe('jam and fusion', () => {
  it('two sample songs of fusing genres mint a cassette that a click outside claims into the Vault', async () => {
    localStorage.setItem('corvane.onboarded', '1');
    await render(<AppShell />);
    expect($('[data-screen=vault]')).toBeTruthy();
    expect(container.querySelectorAll('.crate .cassette-tile')).toHaveLength(7);

    await click(buttonNamed('Jam'));
    expect($('[data-screen=jam]').dataset.step).toBe('1');
    expect(buttonNamed('Load a vibe →').disabled).toBe(true);
    await click($('[data-song=d2]'));
    await click($('[data-song=d1]'));
    expect([...container.querySelectorAll('.song-pick')].map((p) => p.textContent)).toEqual(['2', '1', '+']);
    await click(buttonNamed('Load a vibe →'));

    expect(buttonNamed('Make the jam →').disabled).toBe(true);
    await click($('[data-cassette=luna]'));
    await click(buttonNamed('Make the jam →'));
    // trap then house: the rule Trap House.
    const popup = $('[data-overlay=fusion]');
    expect(popup.textContent).toContain('✦ Fusion discovered ✦');
    expect(popup.textContent).toContain('House×Trap'); // the rule's genres, in its order
    expect(popup.querySelector('strong').textContent).toBe('Trap House');

    await click(popup);
    expect($('[data-overlay=fusion]')).toBeNull();
    await click(buttonNamed('Vault'));
    const names = [...container.querySelectorAll('.crate .cassette-tile .tile-name')].map((n) => n.textContent);
    expect(names.at(-1)).toBe('Trap House');
    expect(names).toHaveLength(8);
  });

  it('Escape claims the fusion cassette as a click outside does', async () => {
    localStorage.setItem('corvane.onboarded', '1');
    window.location.hash = '#jam';
    await render(<AppShell />);
    await click($('[data-song=d2]'));
    await click($('[data-song=d1]'));
    await click(buttonNamed('Load a vibe →'));
    await click($('[data-cassette=luna]'));
    await click(buttonNamed('Make the jam →'));
    expect($('[data-overlay=fusion]')).toBeTruthy();
    await escape();
    expect($('[data-overlay=fusion]')).toBeNull();
    await click(buttonNamed('Vault'));
    const names = [...container.querySelectorAll('.crate .cassette-tile .tile-name')].map((n) => n.textContent);
    expect(names.at(-1)).toBe('Trap House');
  });

  it('a jam of two sample songs of one genre shows no pop-up', async () => {
    localStorage.setItem('corvane.onboarded', '1');
    window.location.hash = '#jam';
    await render(<AppShell />);
    await click($('[data-song=d1]'));
    await click($('[data-song=d3]'));
    await click($('[data-song=d1]'));
    await click($('[data-song=d1]'));
    // d1 was unpicked and picked again, so it comes second.
    expect([...container.querySelectorAll('.song-pick')].map((p) => p.textContent)).toEqual(['2', '+', '1']);
    await click(buttonNamed('Load a vibe →'));
    await click($('[data-cassette=drift]'));
    await click(buttonNamed('Make the jam →'));
    // lofi then house has no rule.
    expect($('[data-overlay=fusion]')).toBeNull();
    expect($('[data-screen=jam]').dataset.step).toBe('3');
    // Nothing is sent in a browser: the baseline disc, no audio; play only toggles.
    expect($('.deck-title').textContent).toBe('Sample · Slow Sunday × Sample · Midnight Drive');
    expect($('.origin-deck audio')).toBeNull();
    await click($('.play-btn'));
    expect($('.play-btn').getAttribute('aria-label')).toBe('Pause');
  });
});

describe('level badge', () => {
  afterEach(() => document.documentElement.removeAttribute('lang'));

  it.each([
    ['en', 'LV 3 · 1,240 XP'],
    ['de', 'LV 3 · 1.240 XP'],
  ])('groups the XP digits by the page’s language %s', async (lang, text) => {
    document.documentElement.lang = lang;
    localStorage.setItem('corvane.onboarded', '1');
    await render(<AppShell />);
    expect($('.level-badge').textContent).toBe(text);
  });
});

describe('welcome card', () => {
  it('shows on the first start, stores the dismissal and comes back from the Vault', async () => {
    await render(<AppShell />);
    expect($('[data-overlay=welcome]')).toBeTruthy();
    await click($('[data-overlay=welcome]'));
    expect($('[data-overlay=welcome]')).toBeTruthy();
    await click(buttonNamed('Drop in two songs →'));
    expect($('[data-overlay=welcome]')).toBeNull();
    expect(localStorage.getItem('corvane.onboarded')).toBe('1');
    expect($('[data-screen=jam]')).toBeTruthy();

    await click(buttonNamed('Vault'));
    await click(buttonNamed('First disc? Show me how'));
    expect($('[data-overlay=welcome]')).toBeTruthy();
  });

  it('Escape closes it as "I’ll look around first" does, and focus goes back to what opened it', async () => {
    localStorage.setItem('corvane.onboarded', '1');
    await render(<AppShell />);
    const opener = buttonNamed('First disc? Show me how');
    opener.focus();
    await click(opener);
    expect(document.activeElement).toBe(buttonNamed('Drop in two songs →'));
    localStorage.clear();
    await escape();
    expect($('[data-overlay=welcome]')).toBeNull();
    expect(localStorage.getItem('corvane.onboarded')).toBe('1');
    expect($('[data-screen=vault]')).toBeTruthy();
    expect(document.activeElement).toBe(opener);
  });
});

describe('announcement', () => {
  async function showAnnouncement(onCta = () => {}) {
    vi.useFakeTimers();
    await render(<AnnouncementHost onCta={onCta} />);
    expect($('[data-overlay=announcement]')).toBeNull();
    await act(async () => vi.advanceTimersByTime(650));
    expect($('[role=dialog]').getAttribute('aria-label')).toBe('New in Corvane: Origin');
  }
  const closed = async () => {
    await act(async () => vi.advanceTimersByTime(260));
    return $('[data-overlay=announcement]') === null;
  };

  it('dismissed with the box checked is stored as seen', async () => {
    localStorage.setItem(SEEN_KEY, '["older"]');
    await showAnnouncement();
    await click(buttonNamed('Dismiss'));
    expect($('.ann-card').classList.contains('leaving')).toBe(true);
    expect(await closed()).toBe(true);
    expect(JSON.parse(localStorage.getItem(SEEN_KEY))).toEqual(['older', 'origin-v1']);
  });

  it('closed with the box cleared, by the close button or the backdrop, shows again next time', async () => {
    await showAnnouncement();
    await click($('.ann-check input'));
    await click($('.ann-backdrop'));
    expect(await closed()).toBe(true);
    expect(localStorage.getItem(SEEN_KEY)).toBeNull();
  });

  it('the call to action acts and marks it seen even with the box cleared', async () => {
    const onCta = vi.fn();
    await showAnnouncement(onCta);
    await click($('.ann-check input'));
    await click(buttonNamed('Explore Origin →'));
    expect(onCta).toHaveBeenCalledWith(expect.objectContaining({ id: 'origin-v1' }));
    expect(await closed()).toBe(true);
    expect(JSON.parse(localStorage.getItem(SEEN_KEY))).toEqual(['origin-v1']);
  });

  it.each([
    [true, ['origin-v1']],
    [false, null],
  ])('Escape closes it without acting, as "Dismiss" does (box checked: %s)', async (checked, stored) => {
    const onCta = vi.fn();
    await showAnnouncement(onCta);
    if (!checked) await click($('.ann-check input'));
    await escape();
    expect(await closed()).toBe(true);
    expect(onCta).not.toHaveBeenCalled();
    expect(JSON.parse(localStorage.getItem(SEEN_KEY))).toEqual(stored);
  });

  it('once seen it does not show', async () => {
    localStorage.setItem(SEEN_KEY, '["origin-v1"]');
    vi.useFakeTimers();
    await render(<AnnouncementHost onCta={() => {}} />);
    await act(async () => vi.advanceTimersByTime(2000));
    expect($('[data-overlay=announcement]')).toBeNull();
  });
});
