import { describe, expect, it, vi } from 'vitest';
import { createBrandImages } from './brandImages';

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M0 0h24v24H0z"/></svg>';

/** A cache over a fake folder of brand files that counts reads. */
function setup(keptIdle = 0, files: Record<string, string> = { github: SVG, gitlab: SVG }) {
  const reads: string[] = [];
  const pending: (() => void)[] = [];
  let holdReads = false;
  const images = createBrandImages({
    fetchFile: async (url) => {
      reads.push(url);
      if (holdReads) {
        await new Promise<void>((resolve) => pending.push(resolve));
      }
      const name = url.slice(url.lastIndexOf('/') + 1, -'.svg'.length);
      if (name === 'broken') {
        throw new TypeError('network');
      }
      return name in files ? new Response(files[name]) : new Response('', { status: 404 });
    },
    keptIdle,
  });
  const holdNextReads = () => (holdReads = true);
  const finishReads = () => pending.splice(0).forEach((resolve) => resolve());
  return { images, reads, holdNextReads, finishReads };
}

describe('brand images', () => {
  it('reads a brand once and gives every card showing it the same drawing', async () => {
    const { images, reads } = setup();
    const drawings = await Promise.all([
      images.acquire('github'),
      images.acquire('github'),
      images.acquire('gitlab'),
    ]);
    expect(drawings[0]?.querySelector('path')?.getAttribute('d')).toBe('M0 0h24v24H0z');
    expect(drawings[0]).toBe(drawings[1]);
    expect(drawings[2]).not.toBe(drawings[0]);
    expect(reads).toEqual(['/img/brands/icons/github.svg', '/img/brands/icons/gitlab.svg']);
    expect(images.held()).toBe(2);
  });

  it('lets the image go with the last card that shows it, and reads it again when it comes back', async () => {
    const { images, reads } = setup();
    const first = await images.acquire('github');
    await images.acquire('github');
    images.release('github');
    expect(images.kept()).toBe(1);
    images.release('github');
    expect(images.kept()).toBe(0);
    const again = await images.acquire('github');
    expect(again).not.toBe(first);
    expect(reads).toHaveLength(2);
  });

  it('keeps the images a redrawn list shows again, and drops the oldest beyond them', async () => {
    const { images, reads } = setup(1);
    const github = await images.acquire('github');
    images.release('github');
    expect(images.held()).toBe(0);
    // The list is drawn again: the same drawing, no second read.
    expect(await images.acquire('github')).toBe(github);
    expect(reads).toHaveLength(1);
    images.release('github');
    await images.acquire('gitlab');
    images.release('gitlab');
    expect(images.kept()).toBe(1);
    expect(await images.acquire('github')).not.toBe(github);
    expect(reads).toHaveLength(3);
  });

  it('keeps nothing of a read that ends after its card has gone', async () => {
    const { images, holdNextReads, finishReads } = setup();
    holdNextReads();
    const drawing = images.acquire('github');
    images.release('github');
    finishReads();
    expect(await drawing).not.toBeNull();
    expect(images.kept()).toBe(0);
    expect(images.isReady('github')).toBe(false);
  });

  it.each([
    ['a missing file', 'nosuchbrand'],
    ['a failed read', 'broken'],
    ['a file that is no drawing', 'garbage'],
  ])('answers no image for %s, and tries again later', async (_label, icon) => {
    const { images, reads } = setup(10, { garbage: '<svg><path' });
    expect(await images.acquire(icon)).toBeNull();
    images.release(icon);
    // Not kept among the idle ones, though there is room for ten.
    expect(images.kept()).toBe(0);
    expect(await images.acquire(icon)).toBeNull();
    expect(reads).toHaveLength(2);
  });

  it('reads a brand ahead once, without a hold, and gives the card that comes for it the drawing read', async () => {
    const { images, reads, holdNextReads, finishReads } = setup(10);
    holdNextReads();
    images.readAhead('github');
    images.readAhead('github');
    expect(images.held()).toBe(0);
    finishReads();
    await vi.waitFor(() => expect(images.isReady('github')).toBe(true));
    expect(await images.acquire('github')).toBe(images.readyDrawing('github'));
    expect(reads).toEqual(['/img/brands/icons/github.svg']);
  });

  it('keeps no failed read ahead: the card that comes for the brand tries again', async () => {
    const { images, reads } = setup(10, {});
    images.readAhead('github');
    await vi.waitFor(() => expect(images.kept()).toBe(0));
    expect(await images.acquire('github')).toBeNull();
    expect(reads).toHaveLength(2);
  });

  it('never leaves the brand folder whatever the icon id says', async () => {
    const { images, reads } = setup();
    await images.acquire('../../secrets/x');
    expect(reads).toEqual(['/img/brands/icons/..%2F..%2Fsecrets%2Fx.svg']);
  });

  it('ignores a release without a hold', async () => {
    const { images } = setup(10);
    images.release('github');
    await images.acquire('github');
    images.release('github');
    images.release('github');
    expect(await images.acquire('github')).not.toBeNull();
    expect(images.held()).toBe(1);
  });

  it('is ready only with an image read and kept: not while reading, not after a failed read or once dropped', async () => {
    const { images, holdNextReads, finishReads } = setup(1);
    expect(images.isReady('github')).toBe(false);
    holdNextReads();
    const reading = images.acquire('github');
    expect(images.isReady('github')).toBe(false);
    finishReads();
    await reading;
    expect(images.isReady('github')).toBe(true);
    // Idle but kept: still ready; pushed out by a second idle brand: gone.
    images.release('github');
    expect(images.isReady('github')).toBe(true);
    const second = images.acquire('gitlab');
    finishReads();
    await second;
    images.release('gitlab');
    expect(images.isReady('github')).toBe(false);
    const missing = images.acquire('missing');
    finishReads();
    expect(await missing).toBeNull();
    expect(images.isReady('missing')).toBe(false);
  });
});
