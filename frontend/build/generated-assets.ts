import { cpSync, existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import type { Plugin } from 'vite';

const here = import.meta.dirname;
export const generatedDir = join(here, '..', 'generated');

/**
 * Runs every generator in build/generators (each exports `generate(outDir)`), which writes files that are build
 * output rather than sources (brand catalogue, fonts), and serves/copies them beside the public folder.
 */
export function generatedAssets(): Plugin {
  let ran: Promise<void> | undefined;
  const runGenerators = async (): Promise<void> => {
    const folder = join(here, 'generators');
    for (const file of readdirSync(folder)
      .filter((name) => /\.(m?js|ts)$/.test(name))
      .sort()) {
      const generator = (await import(pathToFileURL(join(folder, file)).href)) as {
        generate: (outDir: string) => Promise<void> | void;
      };
      await generator.generate(generatedDir);
    }
  };
  return {
    name: 'zemo-generated-assets',
    async buildStart() {
      ran ??= runGenerators();
      await ran;
    },
    configureServer(server) {
      server.middlewares.use((req, _res, next) => {
        // Dev server: generated files behave like public ones.
        if (req.url && existsSync(join(generatedDir, decodeURIComponent(req.url.split('?')[0])))) {
          req.url = '/@fs' + join(generatedDir, decodeURIComponent(req.url.split('?')[0]));
        }
        next();
      });
    },
    writeBundle(options) {
      if (options.dir && existsSync(generatedDir)) {
        cpSync(generatedDir, options.dir, { recursive: true });
      }
    },
  };
}
