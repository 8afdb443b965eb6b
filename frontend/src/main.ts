import { startApp } from './shell/startApp';

void startApp();
